from app.helpers import orphan

orphan()
