;redcode-94
;name The Imp With A Name Far Longer Than Fifteen
;strategy an imp whose name does not fit a fifteen-character column
;assert 1
        mov.i   $0, $1
        end
