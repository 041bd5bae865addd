def run_body(code):
    counter = 0
    exec(code)


def spare():
    unused = 1
    return 2
