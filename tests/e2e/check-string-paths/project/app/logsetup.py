import logging.config


def configure():
    logging.config.dictConfig(
        {"version": 1, "handlers": {"h": {"()": "app.handlers._make_handler"}}}
    )
