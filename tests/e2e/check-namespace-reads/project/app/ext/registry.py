from .foo import FooIE

EXTRACTORS = [k for n, k in globals().items() if n.endswith("IE")]
