import pkg.a
import pkg.b


def run_tools():
    pkg.a.f()
