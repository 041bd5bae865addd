from app.helpers import for_venv

for_venv()
