import ns.mod
import ns.deep.tool

ns.mod._f()
ns.deep.tool._h()
