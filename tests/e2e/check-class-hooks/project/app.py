class _Config:
    pass


def main(config: "_Config | None" = None) -> None:
    pass


main()


class _Plugin:
    registry = []

    def __init_subclass__(cls):
        _Plugin.registry.append(cls)


class _Csv(_Plugin):
    pass
