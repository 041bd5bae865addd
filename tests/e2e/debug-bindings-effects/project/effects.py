def deco(f):
    return f


@deco
def decorated():
    pass


def plain(x=deco):
    pass


def hinted(x: int):
    pass


class Meta(type):
    pass


class Child(Meta, metaclass=Meta, flag=deco):
    @deco
    def method(self):
        pass
