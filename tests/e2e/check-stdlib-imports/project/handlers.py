# Classes whose standard base calls their methods by name: the helpers they call stay unreported.
import ast
import cmd
import http.server
import json
import logging
import socketserver
import threading


def for_visitor():
    return 1


def for_shell():
    return 2


def for_get():
    return 3


def for_thread():
    return 4


def for_encoder():
    return 5


def for_emit():
    return 6


def for_handle():
    return 7


class Visitor(ast.NodeVisitor):
    def visit_Name(self, node):
        return for_visitor()


class Shell(cmd.Cmd):
    def do_greet(self, line):
        return for_shell()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        return for_get()


class Worker(threading.Thread):
    def run(self):
        return for_thread()


class Encoder(json.JSONEncoder):
    def default(self, o):
        return for_encoder()


class Sink(logging.Handler):
    def emit(self, record):
        return for_emit()


class Echo(socketserver.BaseRequestHandler):
    def handle(self):
        return for_handle()


def serve():
    Visitor().visit(ast.parse("x"))
    Shell().onecmd("greet")
    http.server.HTTPServer(("", 0), Handler)
    Worker().start()
    json.dumps(object(), cls=Encoder)
    logging.getLogger().addHandler(Sink())
    socketserver.TCPServer(("", 0), Echo)
