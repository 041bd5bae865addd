def handle(p, load):
    try:
        value = load(p)
    except KeyError as error:
        return error
    else:
        extra = value
    finally:
        done = 1
    match value:
        case {"k": found} | [found]:
            return found
        case _ if extra:
            pass
    return found
