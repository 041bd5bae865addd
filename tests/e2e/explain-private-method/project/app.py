class Cart:
    def _total(self):
        return 0


def main():
    Cart()
