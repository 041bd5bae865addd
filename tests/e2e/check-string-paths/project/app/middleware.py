import time


class Timing:
    def __init__(self, get_response):
        self.get_response = get_response

    def __call__(self, request):
        start = time.monotonic()
        response = self.get_response(request)
        response["X-Time"] = str(time.monotonic() - start)
        return response


class Legacy:
    pass


def _unused_helper():
    return time.time()
