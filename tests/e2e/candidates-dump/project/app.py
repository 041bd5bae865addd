def main():
    pass


def unused():
    pass
