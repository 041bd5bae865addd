import csv  # noqa: F401
import decimal
import json  # noqa: E501
import re  # noqa: TRVX005


class Store:
    def save(self, kind):
        print(f"hooks: decimal, _on_save {kind}")

    def _on_save(self):
        pass

    def _on_load(self):
        pass


if __name__ == "__main__":
    Store().save("x")
