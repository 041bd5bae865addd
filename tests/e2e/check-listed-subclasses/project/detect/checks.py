class Check:
    def ratio(self, text):
        return 0.0


class Punctuation(Check):
    def ratio(self, text):
        return sum(not c.isalnum() for c in text) / max(len(text), 1)


class Shouting(Check):
    def ratio(self, text):
        return float(text.isupper())


class Unused:
    pass


def score(text):
    return max(check().ratio(text) for check in Check.__subclasses__())
