def check(log):
    try:
        raise KeyError
    except KeyError:
        pass
    else:
        log("never")
    return log
