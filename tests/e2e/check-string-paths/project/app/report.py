import traceback


def report(tb):
    for frame, _ in traceback.walk_tb(tb):
        if "_hidden" in frame.f_globals:
            frame.f_globals["_hidden"]()
