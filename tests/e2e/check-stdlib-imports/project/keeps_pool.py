import concurrent.futures


def spread(items):
    with concurrent.futures.ProcessPoolExecutor() as pool:
        return list(pool.map(len, items))


def unused():
    return 1
