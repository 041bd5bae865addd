# A plugin module the host loads by name: nothing in the project imports it.
from hooks import hookimpl


@hookimpl
def _on_startup():
    return "ready"


def _never():
    return None
