def run():
    total = compute()
    return 0
    print("never")


def compute():
    return 1


if __name__ == "__main__":
    run()
