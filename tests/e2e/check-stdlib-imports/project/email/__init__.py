# The project's own `email` package: an import of a submodule it lacks is no standard import.
