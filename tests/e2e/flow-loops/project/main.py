done = False
while not done:
    done = step()
total = 0
for item in items:
    if item:
        continue
    if total:
        break
    total = total + item
else:
    total = -1
print(total, item, done)
