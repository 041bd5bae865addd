import json
import csv as _csv


class Widget:
    def _helper(self):
        pass

    @staticmethod
    def _tool():
        pass
