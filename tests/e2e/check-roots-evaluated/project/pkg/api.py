from pkg.helpers import helper as exported

__all__ = ["exported"]
