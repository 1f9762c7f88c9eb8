;redcode-94
;name Little Imp
;strategy imp: one instruction that copies itself one cell ahead, forever
;assert 1
        mov.i   $0, $1
        end
