def _tidy(text):
    return text.strip()


def _shout(text):
    return text.upper()


class Base:
    def greet(self, text):
        return _shout(text)


class Greeter(Base):
    def run(self, text):
        return self.greet(self._clean(text))

    def _clean(self, text):
        return _tidy(text)


def main():
    return Greeter().run(" hi ")


main()
