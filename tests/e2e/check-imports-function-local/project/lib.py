import json


def load(text):
    import csv
    import re

    return re.split(",", text)
