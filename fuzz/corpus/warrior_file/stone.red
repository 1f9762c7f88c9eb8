;redcode-94
;name Stone Dwarf
;strategy bomber: drops a dat bomb on every fourth cell
;assert CORESIZE % 4 == 0
        org     throw
throw   add.ab  #4, bomb
        mov.i   bomb, @bomb
        jmp     throw
bomb    dat     #0, #0
        end
