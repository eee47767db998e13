[playlist]
File1=song.ogg
Title1=x
File2=/abs/none.ogg
FILE10=song.ogg
File999999999=song.ogg
NumberOfEntries=3
