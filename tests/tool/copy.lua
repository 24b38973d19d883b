-- kessrond run copy.lua IN -- OUT: the image as the tool reads and writes it.
host.save(..., host.args[1])
