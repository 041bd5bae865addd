import hooks


def main():
    hooks.hookimpl(print)


if __name__ == "__main__":
    main()
