def main():
    pass


def show():
    pass
