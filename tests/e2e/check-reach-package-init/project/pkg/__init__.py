from pkg._registry import register

register("default")
