import contextlib
counter = 0
def outer(items):
    total = 0
    def inner():
        nonlocal total
        total = total + 1
        return total
    squares = [n * total for n in items]
    pick = lambda k=total: k + counter
    inner()
    return total, squares, pick
class Config:
    global counter
    counter = 1
    name = "c"
    label = name + str(counter)
async def fetch(client):
    data = 1
    await client.get()
    exec("x")
    return data
def gen():
    item = 1
    yield item
    return item
def lookup(d, key):
    with contextlib.suppress(KeyError):
        return d[key]
    return counter
print(counter)
