# The entry module a web server loads by name: nothing in the project imports it.
from router import Router, cache, register

app = Router()


@app.get("/")
def index():
    return "hello"


@register
class Health:
    pass


# The project's own `cache` registers what it is given.
@cache
def _warm():
    return 0


def orphan():
    return 1
