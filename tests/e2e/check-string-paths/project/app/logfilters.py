import logging


class RequireDebugFalse(logging.Filter):
    def filter(self, record):
        return False
