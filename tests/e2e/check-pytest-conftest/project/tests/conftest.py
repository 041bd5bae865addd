from tests.fixtures import db
from app.hooks import pytest_configure

pytest_plugins = ["app.listed"]
