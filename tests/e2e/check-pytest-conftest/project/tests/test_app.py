import os

from app.main import main

pytest_plugins = ["app.fromtest"]


def test_main(db):
    main()
