ｗｉｄｔｈ = 1
print(width, ｗｉｄｔｈ)
def f(a: ｗｉｄｔｈ): return a
