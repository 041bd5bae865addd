class App:
    @staticmethod
    def main():
        return 0


class _Unused:
    pass
