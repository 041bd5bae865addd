import pkg.cyclic

VALUE = 1
