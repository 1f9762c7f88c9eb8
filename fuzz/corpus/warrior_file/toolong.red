;redcode-94
;name Too Long
;strategy 201 instructions: more than pMARS accepts with -l 200 (or its default -l 100)
;assert 1
        for     200
        dat     #0, #0
        rof
        jmp     $0
        end
