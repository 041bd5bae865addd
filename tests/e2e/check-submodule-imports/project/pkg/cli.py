from pkg import absolute, cyclic, dotted, relative

absolute.run()
cyclic.run()
dotted.run()
relative.run()
