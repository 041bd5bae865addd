from app.helpers import helper

helper()
