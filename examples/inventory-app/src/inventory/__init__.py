"""A small stock-keeping tool used to show what tarvex reports."""
