def f(rows, key):
    table = {}
    table[key] = table
    table[(k := key)] = k
    i = 0
    for table[i] in rows:
        i = i + 1
    del table[i]
    table.count += i
    [0 for table[i] in rows]
    return table
