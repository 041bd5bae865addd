from app.helpers import for_build

STEPS = [for_build]
