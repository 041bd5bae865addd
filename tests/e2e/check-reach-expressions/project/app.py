def _norm(row):
    return row.strip()


def _score(row):
    return len(row)


def _fmt(value):
    return str(value)


def _default_key():
    return 0


def _first():
    return 1


def _rest():
    return [2, 3]


async def _fetch():
    return 4


def numbers():
    yield _first()
    yield from _rest()


async def load():
    return await _fetch()


def main(rows, key=_default_key):
    cleaned = [_norm(r) for r in rows]
    ordered = sorted(cleaned, key=lambda r: _score(r))
    return f"{_fmt(ordered)}", key, list(numbers()), load()


main(["b ", " a"])
