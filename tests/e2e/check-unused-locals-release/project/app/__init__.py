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


if __name__ == "__main__":
    start_response("200 OK", [])
    first_none()
