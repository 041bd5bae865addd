import sys


def log(msg):
    tag = sys._getframe(1).f_locals.get("log_tag", "-")
    print(f"[{tag}] {msg}")
