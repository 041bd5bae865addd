import flask


def create():
    return flask.Flask(__name__)


def unused():
    return 1
