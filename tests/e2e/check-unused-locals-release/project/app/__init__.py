def start_response(status, headers, exc_info=None):
    if exc_info:
        try:
            raise exc_info[1].with_traceback(exc_info[2])
        finally:
            exc_info = None  # break the traceback -> frame -> exc_info cycle
    return status, headers


def first_none():
    spare = None
    return 1


def collect_twice(make, gc):
    good = make()
    bad = make()
    print(good, bad)
    good = bad = None  # before collecting, so that nothing keeps them
    gc.collect()
    vals, i, x = make()
    print(vals, i, x)
    vals, i, x = [None] * 3
    gc.collect()


if __name__ == "__main__":
    start_response("200 OK", [])
    first_none()
    collect_twice(object, None)
