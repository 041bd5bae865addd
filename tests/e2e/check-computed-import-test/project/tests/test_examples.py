import importlib


def test_examples():
    for name in ["hello"]:
        importlib.import_module(f"examples.{name}")
        __import__("examples.%s" % name)
